#include "identity/user_service.hpp"

#include "clients/wechat.hpp"
#include "core/logger.hpp"
#include "db/database.hpp"
#include "global/db.hpp"
#include "identity/mini_user.hpp"
#include "identity/password.hpp"

namespace brivanta::service {

Result<model::User> UserService::Login(const std::string& account, const std::string& password) const {
    auto database = global::requireDb();
    if (!database) return database.error();
    auto user = db::Query<model::User>(**database).where("account = ?", account).first();
    if (!user) return user.error();
    if (!utils::CheckPassword(password, user->Password)) return makeError("密码错误");
    return user;
}

Result<model::User> UserService::MiniLogin(const std::string& code) const {
    auto answer = wechat::Code2Session(code);
    if (auto* f = std::get_if<wechat::CallFailure>(&answer)) {
        switch (f->stage) {
            case wechat::CallStage::Send:
                log::error("微信登录接口请求失败", {log::err(f->cause)});
                return makeError("微信登录接口请求失败: " + f->cause);
            case wechat::CallStage::Read:
                log::error("读取微信接口响应失败", {log::err(f->cause)});
                return makeError("读取微信登录接口响应失败: " + f->cause);
            case wechat::CallStage::Decode:
                log::error("解析微信接口响应失败", {log::err(f->cause)});
                return makeError("解析微信登录接口响应失败: " + f->cause);
        }
    }
    const auto& wx = std::get<wechat::WxCode2SessionResp>(answer);
    if (wx.ErrCode != 0) {
        std::string text = "微信接口返回错误: errcode=" + std::to_string(wx.ErrCode) + ", errmsg=" + wx.ErrMsg;
        log::error(text);
        return makeError(std::move(text));
    }
    if (wx.OpenId.empty()) {
        log::error("微信接口返回openid为空");
        return makeError("openid为空");
    }

    auto database = global::requireDb();
    if (!database) return database.error();
    auto user = FindMiniUser(**database, wx.OpenId);
    if (!user) {
        if (!user.error().notFound()) return makeError("登录失败");
        auto made = CreateMiniUserOnce(**database, wx.OpenId, wx.SessionKey);
        if (!made) {
            log::error("创建用户失败", {log::err(made.error())});
            return wrapError("登录失败: ", made.error());
        }
        if (made->created) return std::move(made->user);
        user = std::move(made->user);  // a simultaneous first sign-in made it
    }
    if (user->Id.empty()) return makeError("登录失败");
    // This column alone: updated_at keeps the time of the last real change.
    auto written = db::Query<model::User>(**database)
                       .where("id = ?", user->Id)
                       .updateColumns({{"session_key", wx.SessionKey}});
    if (!written) {
        log::error("更新session_key失败", {log::err(written.error())});
        return wrapError("更新session_key失败: ", written.error());
    }
    user->SessionKey = wx.SessionKey;
    return user;
}

Result<model::User> UserService::LoginByPhone(const std::string& code, const std::string& openId,
                                              const std::string& callerId) const {
    // WeChat is asked first, whatever the rest decides.
    auto answer = wechat::GetUserPhoneNumber(code);
    if (!answer) return answer.error();
    if (openId.empty()) return makeError("登录失败");

    auto database = global::requireDb();
    if (!database) return database.error();
    auto user = db::Query<model::User>(**database).where("mini_open_id = ?", openId).first();
    if (!user) return makeError(user.error().notFound() ? "用户不存在" : "登录失败");
    if (user->Id.empty() || user->Id != callerId) return makeError("登录失败");
    if (!user->Phone.empty()) return user;  // a stored number is never replaced

    const Json& obj = *answer;
    auto info = obj.find("phone_info");
    if (info == obj.end() || !info->is_object() || !info->contains("phoneNumber") ||
        !(*info)["phoneNumber"].is_string()) {
        std::string errcode = obj.contains("errcode") ? obj["errcode"].dump() : "0";
        std::string errmsg = obj.contains("errmsg") && obj["errmsg"].is_string() ? obj["errmsg"].get<std::string>() : "";
        return makeError("微信接口未返回手机号: errcode=" + errcode + ", errmsg=" + errmsg);
    }
    user->Phone = (*info)["phoneNumber"].get<std::string>();
    if (auto saved = db::save(**database, *user); !saved) return saved.error();
    return user;
}

}  // namespace brivanta::service
