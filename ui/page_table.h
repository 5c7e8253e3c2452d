#pragma once
// The window's six pages, in the order of their navigation entries.

#include <QString>
#include <array>

namespace quintaro {

struct PageInfo {
    QString key;
    QString label;  // navigation entry
    QString icon;   // shown before the label
    QString title;  // above the page area
    QString hint;   // one line under the title
};

inline const std::array<PageInfo, 6> PAGES{{
    {"overview", "Overview", QStringLiteral("▦"), "Overview", "Everything at a glance before you publish."},
    {"platforms", "Platforms", QStringLiteral("◉"), "Platforms & content type",
     "Tick where this run should go, and what kind of content it is."},
    {"accounts", "Accounts", QStringLiteral("⚯"), "Account connections",
     "One tab per platform. Connect each account you ticked."},
    {"media", "Media & captions", QStringLiteral("▶"), "Media & captions",
     "Choose the folder, check the queue, write the captions."},
    {"publish", "Publish", QStringLiteral("✈"), "Publish", "Dry run first. Then START, and watch the progress."},
    {"activity", "Activity log", QStringLiteral("≡"), "Activity log",
     "Everything the app did, and exactly what each platform said."},
}};

// The entry of `key`, or null for a key that is not a page.
inline const PageInfo* find_page(const QString& key) {
    for (const PageInfo& page : PAGES) {
        if (page.key == key) return &page;
    }
    return nullptr;
}

}  // namespace quintaro
