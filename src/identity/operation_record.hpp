/*
 * Describes one handled request as a database row: where it came from, what was sent and answered,
 * how long it took and which user it belongs to. The fields hold the values, and schema() ties
 * them to columns and to the User relation.
 */
#pragma once
#include "db/relations.hpp"
#include "identity/user.hpp"

namespace brivanta::identity {

// An operation record. Its table exists; nothing writes or reads it yet.
struct SysOperationRecord : BaseModel {
    std::string Ip, Method, Path;
    int64_t Status = 0;
    // A request of 1.5 ms is 1500000 here. 32 signed bits would overflow after about two seconds.
    int64_t Latency = 0;  // nanoseconds
    std::string Agent, ErrorMessage, Body, Resp, UserId;
    // Found through UserId and empty until it is loaded. The type carries its namespace because
    // the member itself takes the name User in this struct.
    std::optional<identity::User> User;

    static const db::Schema<SysOperationRecord>& schema() {
        static const auto s = db::Schema<SysOperationRecord>("SysOperationRecord")
                                  .base()
                                  .col("ip", &SysOperationRecord::Ip, "ip").comment("请求ip")
                                  .col("method", &SysOperationRecord::Method, "method").comment("请求方法")
                                  .col("path", &SysOperationRecord::Path, "path").comment("请求路径")
                                  .col("status", &SysOperationRecord::Status, "status").comment("请求状态")
                                  .col("latency", &SysOperationRecord::Latency, "latency").comment("延迟")
                                  .col("agent", &SysOperationRecord::Agent, "agent").longText().comment("代理")
                                  .col("error_message", &SysOperationRecord::ErrorMessage, "erroMessage").comment("错误信息")
                                  .col("body", &SysOperationRecord::Body, "body").longText().comment("请求Body")
                                  .col("resp", &SysOperationRecord::Resp, "resp").longText().comment("响应Body")
                                  .col("user_id", &SysOperationRecord::UserId, "userId").comment("用户id")
                                  .belongsTo("User", &SysOperationRecord::User, &SysOperationRecord::UserId, "user");
        return s;
    }
};

}  // namespace brivanta::identity
