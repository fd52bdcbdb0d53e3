/*
 * Defines the row that ties a submitted medium to its verdict. The unique trace id is the meeting
 * point: when submission and verdict race, the second insert fails and its writer completes the
 * existing row.
 */
#pragma once
#include "db/record.hpp"

namespace brivanta::community {

// One medium of a post submitted to WeChat's asynchronous media check, with its verdict.
struct MediaCheckResult : BaseModel {
    // PostId is empty while a verdict that came early waits for its submission record.
    std::string TraceId, PostId, OssId, UserId;
    int64_t Status = 0;  // 0 checking, 1 passed, 2 violation
    int64_t Type = 0;    // 1 audio, 2 picture
    // Holds the verdict's suggest text once one is stored, "pass" included.
    std::string ErrMsg;

    // Built on the first call and shared afterwards.
    static const db::Schema<MediaCheckResult>& schema() {
        static const auto s =
            db::Schema<MediaCheckResult>("MediaCheckResult")
                .fixedTable("brivanta_media_check_result")
                .base()
                .col("trace_id", &MediaCheckResult::TraceId, "traceId").size(100).unique().comment("微信返回的唯一任务id")
                .col("post_id", &MediaCheckResult::PostId, "postId").size(50).index().comment("关联的帖子id")
                .col("oss_id", &MediaCheckResult::OssId, "ossId").size(50).comment("关联的oss文件id")
                .col("user_id", &MediaCheckResult::UserId, "userId").size(50).comment("提交检测的用户id")
                .col("status", &MediaCheckResult::Status, "status").def("0").comment("检测状态 0:检测中 1:通过 2:违规")
                .col("type", &MediaCheckResult::Type, "type").comment("媒体类型 1:音频 2:图片")
                .col("err_msg", &MediaCheckResult::ErrMsg, "errMsg").size(255).comment("错误信息");
        return s;
    }
};

}  // namespace brivanta::community
