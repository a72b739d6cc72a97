/*
 * Checks the first settings in a prefix made to look like Wine's, and checks that neither a
 * non-Wine prefix nor an existing profile is written.
 */
#include "start/first_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

class FirstSettingsTest : public test_support::EngineFixture {
 protected:
  // The registry files carry Wine's header, and only win.ini and system.ini exist, as Wine creates
  // them.
  void make_wine_prefix() {
    for (const char* reg : {"system.reg", "user.reg"})
      std::ofstream(tp.prefix / reg) << "WINE REGISTRY Version 2\n";
    tp.write("C:\\windows\\win.ini", "");
    tp.write("C:\\windows\\system.ini", "");
  }
  const std::string profile = "C:\\Program Files\\Keldara\\Backup.ini";
};

TEST_F(FirstSettingsTest, AWinePrefixGetsBoxesCheckedOnlyForTheFilesItHas) {
  make_wine_prefix();
  ASSERT_TRUE(WriteFirstSettings(ctx));

  const std::string text = tp.read(profile);
  // Each line must end in "\r\n". SystemIni and Win are checked for the two files present, the
  // other eight are cleared, and Keep and Destination are the window's initial values.
  for (const char* line : {"Msdos=0", "Command=0", "Io=0", "Autoexec=0", "Config=0", "System=0", "User=0",
                           "Protocol=0", "SystemIni=1", "Win=1", "Keep=3", "Destination=C:\\Backup"}) {
    EXPECT_NE(text.find(std::string(line) + "\r\n"), std::string::npos) << line << " in\n" << text;
  }
}

TEST_F(FirstSettingsTest, ASettingsFileThatIsThereOrAPrefixNotMadeByWineIsLeftAlone) {
  // Not a Wine prefix: the Parts' behaviour, with no settings file until the user saves one.
  EXPECT_FALSE(WriteFirstSettings(ctx));
  EXPECT_FALSE(tp.exists(profile));

  // With an existing profile, even a Wine prefix is left alone byte for byte.
  make_wine_prefix();
  tp.write(profile, "[Startup]\r\nKeep=7\r\n");
  EXPECT_FALSE(WriteFirstSettings(ctx));
  EXPECT_EQ(tp.read(profile), "[Startup]\r\nKeep=7\r\n");
}

}  // namespace
}  // namespace keldara
