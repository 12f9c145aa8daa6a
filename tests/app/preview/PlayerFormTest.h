// Where the tests of both player forms start: the application, a workspace
// whose log is kept, an item on a small generated source, the record of the
// scripted players the form is given, and the errors the form shows.
#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QStringList>

#include "EntyMediaInfo.h"
#include "PreviewTestSupport.h"
#include "TestSupport.h"

namespace previewtest {

class PlayerFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        item.FilePath = QString::fromStdString(testsupport::Fixture("rv20_ac3.rm"));
    }
    // A scripted player recording into calls; fake is the last one made.
    std::unique_ptr<FakePlayer> makePlayer() {
        auto player = std::make_unique<FakePlayer>(calls);
        fake = player.get();
        return player;
    }
    // For the form's ShowError: the texts are kept in errors.
    std::function<void(const QString&)> keepErrors() {
        return [this](const QString& text) { errors << text; };
    }

    Workspace ws;
    TMediaInfo item;
    std::shared_ptr<FakePlayer::Calls> calls = std::make_shared<FakePlayer::Calls>();
    FakePlayer* fake = nullptr;
    QStringList errors;
};

} // namespace previewtest
