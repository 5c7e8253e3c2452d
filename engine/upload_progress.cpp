#include "engine/upload_progress.h"

namespace quintaro {

int upload_progress_step(std::uint64_t sent, std::uint64_t size, int last) {
    if (size == 0 || sent >= size) return 0;
    const auto pct = static_cast<int>(sent * 100 / size);
    const int step = pct / UPLOAD_PROGRESS_STEP * UPLOAD_PROGRESS_STEP;
    return step > last ? step : 0;
}

void UploadProgressLog::operator()(std::uint64_t sent) {
    if (!call_.log) return;
    const int pct = upload_progress_step(sent, size_, last_);
    if (pct == 0) return;
    last_ = pct;
    call_.say("  " + label_ + ": " + std::to_string(pct) + "%");
}

}  // namespace quintaro
