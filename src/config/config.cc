#include "config/config.h"

#include "files/channels.h"

namespace veskar {

ConfigLines read_config_lines(int channel) {
  ConfigLines config;
  // Sixteen separate reads: a short file fails at the first read that finds no byte left.
  for (Bytes& line : config.line) assign(line, read_line(channel));
  return config;
}

}  // namespace veskar
