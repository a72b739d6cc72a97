#include "start/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/test_prefix.h"

namespace keldara {
namespace {

TEST(OpenProgramTest, TiesThePiecesTogetherOrSaysWhyThePrefixCannotBeMade) {
  test_support::TestPrefix tp;
  std::ostringstream errors;

  const auto program = OpenProgram("tool", tp.options(), errors);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(errors.str(), "");
  const Context& ctx = program->ctx;
  EXPECT_EQ(&ctx.host, program->host.get());
  EXPECT_EQ(&ctx.form, &program->form);
  EXPECT_EQ(&ctx.ini, &program->ini);
  // The Exit command registers the autostart value through it.
  EXPECT_EQ(ctx.registry, &program->registry);
  // Without a port of its own it talks on the console.
  EXPECT_EQ(&ctx.dialogs, &program->console);
  EXPECT_EQ(ctx.CurrentSettingsFile, "");
  EXPECT_EQ(program->host->application_folder(), "C:\\Program Files\\Keldara");

  // A display's port, made over the program's host, takes the console's place.
  const Host* port_host = nullptr;
  const auto shown = OpenProgram("tool", tp.options(), errors, [&](Host& host, DialogPort&) {
    port_host = &host;
    return std::make_unique<ScriptedDialogs>();
  });
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(&shown->ctx.dialogs, shown->made_dialogs.get());
  EXPECT_EQ(port_host, shown->host.get());

  // A file where the prefix's folder should be.
  tp.write("C:\\in the way", "x");
  HostOptions blocked = tp.options();
  blocked.prefix = tp.host_path("C:\\in the way") / "prefix";
  EXPECT_EQ(OpenProgram("tool", blocked, errors), nullptr);
  EXPECT_THAT(errors.str(), ::testing::StartsWith("tool: the prefix cannot be opened or made: "));
}

}  // namespace
}  // namespace keldara
