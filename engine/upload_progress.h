#pragma once
// An upload's progress in the log, in steps a person can follow (10 %, 20 %, ...), not every
// percent.
//
// Usage:
//   UploadProgressLog progress(call, size, "YouTube upload");
//   request.upload_progress = [&progress](std::uint64_t sent, std::uint64_t) { progress(sent); };
//   // logs "  YouTube upload: 10%", "  YouTube upload: 20%", ... up to 90 %
#include <cstdint>
#include <string>
#include <utility>

#include "engine/call_context.h"

namespace quintaro {

// Upload progress is logged at each multiple of this percentage.
inline constexpr int UPLOAD_PROGRESS_STEP = 10;

// The percentage to log once `sent` of `size` bytes are out, when `last` was the last one logged:
// the highest multiple of UPLOAD_PROGRESS_STEP reached beyond `last`, else 0. Never 100: the final
// answer, not a progress line, marks the end.
int upload_progress_step(std::uint64_t sent, std::uint64_t size, int last);

// Logs "  {label}: {pct}%" through the call's log at each step of upload_progress_step. `sent`
// counts the whole file's bytes out so far, over as many requests as the upload takes; a count
// that goes back (a part sent again) logs nothing until it passes the last step logged.
class UploadProgressLog {
public:
    UploadProgressLog(const CallContext& call, std::uint64_t size, std::string label)
        : call_(call), size_(size), label_(std::move(label)) {}

    void operator()(std::uint64_t sent);

private:
    const CallContext& call_;
    std::uint64_t size_;
    std::string label_;
    int last_ = 0;
};

}  // namespace quintaro
