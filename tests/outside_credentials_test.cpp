// Outside services without credentials: named at start, and their calls fail naming the
// missing setting instead of reaching the service.
#include <gtest/gtest.h>

#include "app/outside_credentials.hpp"
#include "clients/wechat.hpp"
#include "core/config.hpp"
#include "core/current_config.hpp"
#include "support/fake_service.hpp"

using namespace brivanta;

namespace {

// A configuration in which nothing is missing. Each test empties only the settings it is about, so
// whatever is then reported comes from that change.
config::Config complete() {
    config::Config cfg;
    cfg.miniProgram = {"wx-app", "wx-secret", "push-token"};
    cfg.baiduImgClassify = {"baidu-key", "baidu-secret"};
    cfg.amap.webServiceKey = "amap-key";
    cfg.system.ossType = "minio";
    cfg.minio.endpoint = "127.0.0.1:9000";
    cfg.minio.accessKeyId = cfg.minio.accessKeySecret = "key";
    cfg.minio.bucketName = "bucket";
    return cfg;
}

}  // namespace

TEST(OutsideCredentials, EachServiceWithAnEmptySettingIsNamedOnce) {
    EXPECT_TRUE(app::MissingCredentials(complete()).empty());

    auto cfg = complete();
    cfg.miniProgram.appId.clear();
    cfg.miniProgram.appSecret.clear();
    cfg.amap.webServiceKey.clear();
    cfg.minio.accessKeySecret.clear();
    auto lines = app::MissingCredentials(cfg);
    // Four emptied settings give three lines, because both mini-program settings share one. The
    // assertion must stop the test here, as the lines are indexed next.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("mini-program.app-id, mini-program.app-secret"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("amap.web-service-key"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("minio.access-key-secret"), std::string::npos) << lines[2];

    // Only the storage back end in use needs its keys.
    cfg = complete();
    cfg.system.ossType = "local";
    cfg.minio = {};
    EXPECT_TRUE(app::MissingCredentials(cfg).empty());
    cfg.system.ossType = "tencent-cos";
    // complete() never fills the tencent-cos settings, so switching the back end to it is enough
    // to get one line.
    ASSERT_EQ(app::MissingCredentials(cfg).size(), 1u);
    EXPECT_NE(app::MissingCredentials(cfg)[0].find("tencent-cos.secret-key"), std::string::npos);
}

TEST(OutsideCredentials, WeChatSignInWithoutAppIdNamesTheSettingAndCallsNothing) {
    test::FakeService wechat;
    // The current configuration is shared by the whole process, so the previous one is kept and
    // put back right after the call, before an assertion can leave the test early.
    auto previous = core::config();
    auto cfg = std::make_shared<config::Config>(complete());
    cfg->miniProgram.appId.clear();
    // Calls to WeChat would go to the local fake, which records them; an empty record therefore
    // shows that nothing was sent.
    cfg->serviceHosts.wechat = wechat.baseUrl();
    core::setConfig(cfg);
    auto answer = wechat::Code2Session("code");
    core::setConfig(previous);

    // get_if gives null when the answer holds something other than a failure.
    auto* failure = std::get_if<wechat::CallFailure>(&answer);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->stage, wechat::CallStage::Send);
    EXPECT_NE(failure->cause.find("mini-program.app-id"), std::string::npos) << failure->cause;
    EXPECT_TRUE(wechat.requests().empty());
}
