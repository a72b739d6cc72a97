#pragma once
// EngineFixture: a TestPrefix with the working state, the INI component, scripted dialogs and
// a Context, as every engine procedure needs them. Header-only, so the test links the engine.

#include <memory>

#include "platform/dialogs/scripted_dialogs.h"
#include "settings/ini/ini.h"
#include "tests/support/test_prefix.h"
#include "ui/form/context.h"
#include "ui/form/frm_main.h"

namespace keldara::test_support {

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() : ini(tp.host()), ctx{tp.host(), form, ini, nullptr, dialogs, {}} {}

  TestPrefix tp;
  FrmMain form;
  ScriptedDialogs dialogs;
  Ini ini;
  Context ctx;
};

}  // namespace keldara::test_support
