#include "config/config.h"

#include "files/channels.h"

namespace veskar {

ConfigLines read_config_lines(Files& files, int channel, int* lines_read) {
  ConfigLines config;
  if (lines_read != nullptr) *lines_read = 0;
  // Sixteen separate reads: a short file fails at the first read that finds no byte left.
  for (Bytes& line : config.line) {
    assign(line, read_line(files, channel));
    if (lines_read != nullptr) ++*lines_read;
  }
  return config;
}

}  // namespace veskar
