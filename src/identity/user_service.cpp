/*
 * Signs users in by password or WeChat login code, and attaches WeChat phone numbers to them.
 * MiniLogin turns the code into an open id and session key through askWechat; signInOpenId then
 * finds or creates the user and stores the new key. LoginByPhone creates nobody: the user must
 * exist already and be the caller.
 */
#include "identity/user_service.hpp"

#include "clients/wechat.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "db/query.hpp"
#include "identity/mini_user.hpp"
#include "identity/password.hpp"

namespace brivanta::identity {

namespace {

// The open id and session key of a login code, or why WeChat gave none.
Result<wechat::WxCode2SessionResp> askWechat(const std::string& code) {
    // The answer is either a CallFailure or the decoded response. Failures to send or read are
    // marked Unavailable, unlike an answer that arrived but could not be decoded.
    auto answer = wechat::Code2Session(code);
    if (auto* f = std::get_if<wechat::CallFailure>(&answer)) {
        switch (f->stage) {
            case wechat::CallStage::Send:
                log::error("微信登录接口请求失败", {log::err(f->cause)});
                return makeError("微信登录接口请求失败: " + f->cause, ErrorKind::Unavailable);
            case wechat::CallStage::Read:
                log::error("读取微信接口响应失败", {log::err(f->cause)});
                return makeError("读取微信登录接口响应失败: " + f->cause, ErrorKind::Unavailable);
            case wechat::CallStage::Decode:
                log::error("解析微信接口响应失败", {log::err(f->cause)});
                return makeError("解析微信登录接口响应失败: " + f->cause);
        }
    }
    // Valid because each case above returns. A new CallStage needs its own return, or std::get
    // throws std::bad_variant_access here.
    auto& wx = std::get<wechat::WxCode2SessionResp>(answer);
    if (wx.ErrCode != 0) {
        std::string text = "微信接口返回错误: errcode=" + std::to_string(wx.ErrCode) + ", errmsg=" + wx.ErrMsg;
        log::error(text);
        return makeError(std::move(text));
    }
    if (wx.OpenId.empty()) {
        log::error("微信接口返回openid为空");
        return makeError("openid为空");
    }
    // wx is a reference into the variant, so without the move the response would be copied.
    return std::move(wx);
}

}  // namespace

UserService::UserService(db::Database& database, const wechat::Client& wechat, const JwtService& signOuts)
    : database_(database), wechat_(wechat), signOuts_(signOuts) {}

Result<User> UserService::Login(const std::string& account, const std::string& password) const {
    auto user = db::Query<User>(database_).where("account = ?", account).first();
    if (!user) {
        // An unknown account costs what a wrong password costs.
        if (user.error().notFound()) SpendPasswordCheck(password);
        return user.error();
    }
    if (!CheckPassword(password, user->Password)) return makeError("密码错误");
    return user;
}

Result<User> UserService::MiniLogin(const std::string& code) const {
    auto wx = askWechat(code);
    if (!wx) return wx.error();
    return signInOpenId(wx->OpenId, wx->SessionKey);
}

Result<User> UserService::signInOpenId(const std::string& openId, const std::string& sessionKey) const {
    auto user = FindMiniUser(database_, openId);
    if (!user) {
        // Only a missing row may lead to creation: after any other lookup error the user might
        // exist.
        if (!user.error().notFound()) return makeError("登录失败");
        auto made = CreateMiniUserOnce(database_, openId, sessionKey);
        if (!made) {
            log::error("创建用户失败", {log::err(made.error())});
            return wrapError("登录失败: ", made.error());
        }
        // A user created here was already given sessionKey. One made by a parallel request may
        // hold that request's key, so it goes on to the update below.
        if (made->created) return std::move(made->user);
        user = std::move(made->user);  // a simultaneous first sign-in made it
    }
    if (user->Id.empty()) return makeError("登录失败");
    // This column alone: updated_at keeps the time of the last real change.
    auto written = db::Query<User>(database_)
                       .where("id = ?", user->Id)
                       .updateColumns({{"session_key", sessionKey}});
    if (!written) {
        log::error("更新session_key失败", {log::err(written.error())});
        return wrapError("更新session_key失败: ", written.error());
    }
    // The row was read before the update, so the returned copy needs the new key too.
    user->SessionKey = sessionKey;
    return user;
}

Result<User> UserService::LoginByPhone(const std::string& code, const std::string& openId,
                                              const std::string& callerId) const {
    // WeChat is asked first, whatever the rest decides.
    auto answer = wechat_.GetUserPhoneNumber(code);
    if (!answer) return answer.error();
    if (openId.empty()) return makeError("登录失败");

    auto user = db::Query<User>(database_).where("mini_open_id = ?", openId).first();
    if (!user) {
        if (user.error().notFound()) return makeError("用户不存在", ErrorKind::NotFound);
        return makeError("登录失败");
    }
    // The empty check matters when callerId is empty as well: two empty ids would otherwise
    // compare equal and pass.
    if (user->Id.empty() || user->Id != callerId) return makeError("登录失败");
    if (!user->Phone.empty()) return user;  // a stored number is never replaced

    // Read only for a user without a number, so an unusable number in the answer does not fail a
    // user who has one.
    auto phone = wechat::PhoneNumberOf(*answer);
    if (!phone) return phone.error();
    user->Phone = std::move(phone).value();
    if (auto saved = db::save(database_, *user); !saved) return saved.error();
    return user;
}

}  // namespace brivanta::identity
