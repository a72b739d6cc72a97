#include "start/autostart_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/registry_store.h"
#include "registry/registry.h"
#include "tests/support/engine_fixture.h"

namespace keldara {
namespace {

class AutostartValueTest : public testing::EngineFixture {
 protected:
  AutostartValueTest() {
    // The component keeps the login session's autostart entries in line; keep them here.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_config_ = old ? old : "";
    had_config_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", (tp.root / "config").c_str(), 1);
    registry_ = std::make_unique<Registry>(tp.host());
    ctx.registry = registry_.get();
  }
  ~AutostartValueTest() override {
    if (had_config_) {
      setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  std::string run_value() {
    const Variant value =
        registry_->GetValue(reg::kLocalMachine, kRunKey, kRunValueName, 1, std::string("<none>"));
    return std::get<std::string>(value);
  }

  std::unique_ptr<Registry> registry_;
  std::string saved_config_;
  bool had_config_ = false;
};

TEST_F(AutostartValueTest, CheckedFrameWritesTheRunValueAndClearedFrameRemovesIt) {
  form.cfrAuto.set_Value(1);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");

  // Written again at every Exit with the box checked, replacing what was there.
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("old"), 1));
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");

  form.cfrAuto.set_Value(0);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "<none>");
  UpdateAutostartValue(ctx);  // a missing value is left alone
  EXPECT_EQ(run_value(), "<none>");
}

TEST_F(AutostartValueTest, GreyedFrameLeavesTheValueAsItIs) {
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("kept"), 1));
  form.cfrAuto.set_Value(2);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "kept");
}

}  // namespace
}  // namespace keldara
