#include "engine/posting_run.h"

#include <cxxabi.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>
#include <typeinfo>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t CAPTION_PREVIEW_LENGTH = 120;
constexpr double NATURAL_JITTER_SHARE = 0.6;
constexpr double NATURAL_EXTRA_MAX = 15.0;

// The run's scratch folder: created new and private, removed with everything in it when the
// run leaves its scope, whatever ended it.
class TempRunFolder {
public:
    TempRunFolder() {
        std::string pattern = (fs::temp_directory_path() / "quintaro_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create the temporary run folder");
        }
        path_ = std::move(pattern);
    }
    ~TempRunFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempRunFolder(const TempRunFolder&) = delete;
    TempRunFolder& operator=(const TempRunFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string type_name(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                            std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

std::ostream& error_stream(const RunHooks& hooks) { return hooks.errors ? *hooks.errors : std::cerr; }

// C++ exceptions carry no stack trace: the type and the message are what can be told.
void report_unforeseen(const RunHooks& hooks, const std::string& where, const std::exception& error) {
    error_stream(hooks) << scrub_secrets(where + ": " + type_name(error) + ": " + error.what()) << std::endl;
}

std::string whole_seconds(double seconds) { return format_whole(seconds); }

std::string caption_preview(const std::string& caption) {
    std::string preview = utf8_prefix(replace_all(caption, "\n", " "), CAPTION_PREVIEW_LENGTH);
    return preview.empty() ? "[empty]" : preview;
}

// "<name> (posted to <keys in alphabetical order>)"; a DoneSet is already in that order.
std::string partial_entry(const std::string& name, const DoneSet& done) {
    return name + " (posted to " + join(std::vector<std::string>(done.begin(), done.end()), ", ") + ")";
}

class PostingRun {
public:
    PostingRun(const std::vector<MediaJob>& jobs, const RunPlan& plan, const RunHooks& hooks)
        : jobs_(jobs), plan_(plan), hooks_(hooks) {}

    void run() {
        const TempRunFolder folder;
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            if (stop_requested()) {
                say("Stopped before the next file.");
                break;
            }
            post_file(i + 1, jobs_[i], folder.path());
            if (stop_requested()) break;
            if (hooks_.progress) hooks_.progress(static_cast<int>(i + 1));
            if (i + 1 < jobs_.size() && !stop_requested()) pause_between_files();
        }
        write_summary();
    }

private:
    bool stop_requested() const { return hooks_.stop && hooks_.stop(); }

    void say(const std::string& line) const {
        if (hooks_.log) hooks_.log(line);
    }

    void post_file(std::size_t number, const MediaJob& job, const std::string& folder) {
        const std::string name = file_name_of(job.media_path);
        DoneSet done;
        bool had_failure = false;
        for (int attempt = 0; attempt <= RUN_RETRIES; ++attempt) {
            if (stop_requested()) {
                say("Stopped before the next file.");
                break;
            }
            if (attempt > 0 && !wait_before_retry(attempt, done)) break;
            say("[" + std::to_string(number) + "/" + std::to_string(jobs_.size()) + "] " + name);
            try {
                say("  Caption: " + caption_preview(job.caption));
                if (plan_.dry_run) {
                    say("  DRY RUN OK - no API calls made.");
                } else {
                    hooks_.publish_one(job, folder, done);
                }
                say("  ALL SELECTED PLATFORMS DONE.");
                if (had_failure) late_successes_.push_back(name);
                return;
            } catch (const std::exception& error) {
                had_failure = true;
                say("  FAILED: " + scrub_secrets(error));
                if (!dynamic_cast<const AppError*>(&error)) {
                    report_unforeseen(hooks_, "Unforeseen error while posting " + name, error);
                }
            }
            if (attempt == RUN_RETRIES) {
                if (done.empty()) {
                    failed_files_.push_back(name);
                } else {
                    partial_files_.push_back(partial_entry(name, done));
                }
                say("  (No more retries for this file)");
                return;
            }
        }
        // A stop request cut the attempts short. Networks that already took the file must not
        // go unmentioned, or a re-run would post it to them twice.
        if (!done.empty()) partial_files_.push_back(partial_entry(name, done));
    }

    // Logs the retry and waits its backoff; false when a stop request cut the wait short.
    bool wait_before_retry(int attempt, const DoneSet& done) {
        std::vector<std::string> remaining;
        for (const std::string& key : plan_.platforms) {
            if (!done.contains(key)) remaining.push_back(key);
        }
        say("  RETRY " + std::to_string(attempt) + "/" + std::to_string(RUN_RETRIES) +
            " for: " + (remaining.empty() ? std::string("nothing left") : join(remaining, ", ")) +
            " (everything else already posted, and will not be sent again)");
        const double backoff = RETRY_BACKOFF_STEP * attempt;
        say("  Waiting " + format_general(backoff) + "s before the retry ...");
        return _wait_a_bit(backoff, hooks_.stop);
    }

    void pause_between_files() {
        const double wait = _natural_delay(plan_.delay);
        if (plan_.dry_run) {
            say("  (Live runs would wait about " + whole_seconds(wait) + "s here \u2014 skipped for the dry run.)");
            return;
        }
        say("  Waiting " + whole_seconds(wait) + "s (natural delay) ...");
        _wait_a_bit(wait, hooks_.stop);  // a stop ends the wait; the next file then ends the run
    }

    void write_summary() {
        if (!late_successes_.empty()) say("Posted on a later attempt: " + join(late_successes_, ", "));
        if (!partial_files_.empty()) {
            say("PARTLY POSTED \u2014 some platforms worked, some did not: " + join(partial_files_, "; "));
            say("Do not simply re-run these files: the platforms listed already have the post.");
        }
        if (!failed_files_.empty()) say("NOT POSTED ANYWHERE: " + join(failed_files_, ", "));
        if (failed_files_.empty() && partial_files_.empty() && !stop_requested()) {
            say(plan_.dry_run ? "Dry run complete \u2014 every file passed every check, and nothing went out."
                                  : "Every file went out to every selected platform.");
        }
    }

    const std::vector<MediaJob>& jobs_;
    const RunPlan& plan_;
    const RunHooks& hooks_;
    std::vector<std::string> late_successes_;
    std::vector<std::string> partial_files_;
    std::vector<std::string> failed_files_;
};

}  // namespace

double _natural_delay(double base) {
    thread_local std::mt19937_64 random_source{std::random_device{}()};
    const double jitter_bound = NATURAL_JITTER_SHARE * base;
    std::uniform_real_distribution<double> jitter(std::min(0.0, jitter_bound), std::max(0.0, jitter_bound));
    std::uniform_real_distribution<double> extra(0.0, NATURAL_EXTRA_MAX);
    return std::max(MIN_NATURAL_DELAY, base + jitter(random_source) + extra(random_source));
}

void _posting_worker(const std::vector<MediaJob>& jobs, const RunPlan& plan, const RunHooks& hooks) {
    // Nothing may escape a worker thread: it would end the program.
    try {
        PostingRun(jobs, plan, hooks).run();
    } catch (const std::exception& error) {
        report_unforeseen(hooks, "Unforeseen error in the posting run", error);
    } catch (...) {
        error_stream(hooks) << "Unforeseen error in the posting run: unknown exception" << std::endl;
    }
    try {
        if (hooks.finished) hooks.finished();
    } catch (const std::exception& error) {
        report_unforeseen(hooks, "Unforeseen error at the end of the posting run", error);
    } catch (...) {
        error_stream(hooks) << "Unforeseen error at the end of the posting run: unknown exception" << std::endl;
    }
}

}  // namespace quintaro
