/*
 * Checks calls sent by method name and the lookup of platform ports, both within one process. In
 * the channel tests two channels share a messenger and a channel name: the handler set on one gets
 * the call and a reply function, and the other receives the answer through a callback or an
 * awaited task. The registry test adds ports and finds them again by interface type.
 */
#include "support/platform_fakes.h"
#include "platform/link_opener.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "support/async_helpers.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace corvanta {
namespace {

TEST(MethodChannels, AnswersComeBackToTheCallerOnce)
{
    LocalMethodMessenger messenger;
    MethodChannel host(messenger, "demo/echo");
    host.setMethodCallHandler([](const MethodCall& call, const MethodReply& reply) {
        if (call.method == "echo") {
            reply(MethodResult::success(call.arguments.value("text")));
            // The callback appends to a list that must hold one answer, so a handler that replies
            // twice must not run it twice.
            reply(MethodResult::success("second answer is dropped"));
        } else if (call.method == "fail") {
            reply(MethodResult::error("bad", "It failed", 7));
        } else if (call.method == "throw") {
            // An exception leaving the handler reaches the caller as an error result with code
            // "error" and the exception's text, so the await still ends.
            throw std::runtime_error("handler broke");
        } else {
            reply(MethodResult::notImplemented());
        }
    });

    MethodChannel app(messenger, "demo/echo");
    std::vector<MethodResult> answers;
    app.invokeMethod("echo", {{"text", "hi"}}, [&](MethodResult r) { answers.push_back(r); });
    // No event loop has run since the call, so an immediate reply must arrive before invokeMethod
    // returns.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], MethodResult::success("hi"));

    const MethodResult failed = testing::await(app.invoke("fail", {}));
    EXPECT_TRUE(failed.isError());
    EXPECT_EQ(failed.describeError(), "PlatformException(bad, It failed, 7, null)");
    EXPECT_EQ(testing::await(app.invoke("throw", {})), MethodResult::error("error", "handler broke"));
    EXPECT_TRUE(testing::await(app.invoke("other", {})).isNotImplemented());

    MethodChannel nobody(messenger, "demo/none");
    EXPECT_TRUE(testing::await(nobody.invoke("echo", {})).isNotImplemented());
}

TEST(MethodChannels, AnAnswerGivenLaterCompletesTheAwaitingCall)
{
    LocalMethodMessenger messenger;
    MethodChannel host(messenger, "demo/later");
    host.setMethodCallHandler([](const MethodCall&, const MethodReply& reply) {
        // The lambda copies reply, because the handler and its reference parameter are gone when
        // the timer fires.
        QTimer::singleShot(5, [reply] { reply(MethodResult::success(true)); });
    });
    MethodChannel app(messenger, "demo/later");
    EXPECT_EQ(testing::await(app.invoke("go", {})), MethodResult::success(true));
}

TEST(PluginRegistry, FindsPortsByNameAndKeepsTheRequestOrder)
{
    PlatformPluginRegistry registry;
    // A registrar without a port counts in registrarNames but not in registeredNames.
    registry.registrarFor("open_save_panels");
    auto opener = std::make_shared<RecordingLinkOpener>();
    registry.registrarFor("link_opener").registerPlugin<LinkOpener>(opener);
    registry.add<PreferencesStore>(std::make_shared<MemoryPreferencesStore>());

    EXPECT_EQ(registry.registrarNames(), QStringList({"open_save_panels", "link_opener", "preferences"}));
    EXPECT_EQ(registry.registeredNames(), QStringList({"link_opener", "preferences"}));
    ASSERT_EQ(registry.find<LinkOpener>(), opener.get());
    registry.find<LinkOpener>()->openExternal(QUrl("https://example.com"));
    EXPECT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(registry.findShared<LinkOpener>().get(), opener.get());
    registry.find<PreferencesStore>()->setString("k", "v");
    EXPECT_EQ(registry.find<PreferencesStore>()->getString("k"), QString("v"));
}

} // namespace
} // namespace corvanta
