/*
 * Checks the console helpers against the text a TestPlatform captures: unsigned 16-bit values
 * printed in decimal, text cut at the first dollar sign with control bytes such as the bell kept,
 * and a line clear that leaves the cursor on the same line.
 */
#include <gtest/gtest.h>

#include "platform/double/TestPlatform.h"
#include "run/Console.h"

namespace sfx {
namespace {

TEST(Console, PrintDecimalHasNoLeadingZeros) {
  const struct {
    uint16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {10, "10"}, {7, "7"}, {65535, "65535"}, {1000, "1000"}};
  for (const auto& c : cases) {
    TestPlatform platform;
    printDecimal(platform, c.value);
    EXPECT_EQ(platform.console(), c.text) << c.value;
  }
}

TEST(Console, PrintTextStopsAtDollarAndKeepsControls) {
  TestPlatform platform;
  printText(platform, "Not enough memory!\a$junk");
  EXPECT_EQ(platform.console(), "Not enough memory!\a");
}

TEST(Console, ClearLineBlanksWithoutNewLine) {
  TestPlatform platform;
  clearLine(platform);
  // Carriage return, 79 spaces, carriage return: the line is blanked and the cursor goes back to
  // its first column, with no line feed anywhere.
  EXPECT_EQ(platform.console(), "\r" + std::string(79, ' ') + "\r");
}

}  // namespace
}  // namespace sfx
