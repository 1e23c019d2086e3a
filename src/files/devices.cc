#include "files/devices.h"

namespace veskar {

namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// A screen and a serial line take a CR alone at the end of a line; the console and the
// printers a CR LF. A device in records mode behaves as output: none can be read by position,
// so only the devices that are written take records mode, and the console does not.
constexpr Device kDevices[] = {
    {DeviceWord::kKybd, "KYBD", nullptr, true, false, false, "", kStandardInput},
    {DeviceWord::kScrn, "SCRN", nullptr, false, true, true, "\r", kStandardOutput},
    {DeviceWord::kCons, "CONS", nullptr, false, true, false, "\r\n", kStandardOutput},
    {DeviceWord::kCom1, "COM1", "/dev/ttyS0", true, true, true, "\r", kNoStandardDescriptor},
    {DeviceWord::kCom2, "COM2", "/dev/ttyS1", true, true, true, "\r", kNoStandardDescriptor},
    {DeviceWord::kLpt1, "LPT1", "/dev/lp0", false, true, true, "\r\n", kNoStandardDescriptor},
    {DeviceWord::kLpt2, "LPT2", "/dev/lp1", false, true, true, "\r\n", kNoStandardDescriptor},
    {DeviceWord::kLpt3, "LPT3", "/dev/lp2", false, true, true, "\r\n", kNoStandardDescriptor},
    {DeviceWord::kPipe, "PIPE", nullptr, false, false, false, "", kNoStandardDescriptor},
};

}  // namespace

const Device* device_for_word(std::string_view word) {
  for (const Device& device : kDevices) {
    if (device.word == word) return &device;
  }
  return nullptr;
}

}  // namespace veskar
