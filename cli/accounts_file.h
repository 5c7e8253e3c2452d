#pragma once
// Writing credentials into an accounts file (the --accounts format of cli/command_line.h):
// what `quintaro accounts --sign-in youtube --write FILE` keeps for later runs without the window.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quintaro {

// Where a variable's value lives in an accounts file: QUINTARO_YOUTUBE_REFRESH_TOKEN is
// {"youtube": {"refresh_token": ...}}.
struct AccountsFileKey {
    std::string service;
    std::string field;
};
AccountsFileKey accounts_file_key(std::string_view variable);

// Sets each (variable, value) in the accounts file at `path`, creating it when it does not exist
// and keeping every other entry. The new content replaces the old at once (a temporary file in
// the same folder, then a rename), readable and writable by its owner only. A symbolic link, an
// existing file that is not the user's own, or one that is not a JSON object of services, is
// refused and left as it is; so is a service entry that is not an object. Every failure is an
// AppError naming the file and none leaves a temporary file behind.
void write_accounts_file(const std::string& path, const std::vector<std::pair<std::string, std::string>>& values);

// Refuses, as write_accounts_file would, an existing file it may not replace: checked before a
// sign-in, so that the browser is not asked for a token that then cannot be kept.
void check_accounts_file(const std::string& path);

}  // namespace quintaro
