#include "ui/registry.h"

namespace quintaro {

namespace {

template <class W>
void append_if_given(Registered<W>& list, W* widget) {
    if (widget != nullptr) list.emplace_back(widget);
}

}  // namespace

void WidgetRegistry::_track(const TrackArgs& args) {
    append_if_given(theme_frames, args.frame);
    append_if_given(theme_labels, args.label);
    append_if_given(theme_checks, args.check);
    append_if_given(theme_radios, args.radio);
    append_if_given(theme_entries, args.entry);
    append_if_given(theme_texts, args.text);
    append_if_given(theme_listboxes, args.listbox);
    append_if_given(theme_notebooks, args.notebook);
}

}  // namespace quintaro
