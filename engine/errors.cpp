#include "engine/errors.h"

#include <filesystem>

namespace quintaro {

std::optional<FailureKind> failure_kind(const std::exception& error) {
    if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->kind();
    if (dynamic_cast<const HttpError*>(&error)) return HttpError::kind();
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return FailureKind::LocalFile;
    return std::nullopt;
}

}  // namespace quintaro
