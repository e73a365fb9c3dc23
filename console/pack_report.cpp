/*
 * Turns the events of a packing run into lines of text. pack_print_to stores the callbacks and the
 * printer's address in the options, so the PackPrinter must outlive the run that uses them. The
 * run's events then come back through pack_print_event, which sends LISTED to standard output and
 * the rest to standard error. pack_print makes an event by hand and joins the same message path.
 */
#include "console/pack_report.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/pack_texts.h"
#include "console/standard_output.h"
#include "text/shown_name.h"

namespace {

void print_message(const PackPrinter& p, const PackEvent& e) {
    (void)std::fflush(stdout);  // -v lines stand before the message in one file
    (void)std::fprintf(stderr, "%s: %s: %s\n", p.program, shown_name(pack_event_what(e)).c_str(),
                       pack_event_reason(e).c_str());
}

void print_listed(const PackPrinter& p, const PackEvent& e) {
    // Shown as the messages show a name: a name that is no printable
    // UTF-8 (a Shift-JIS one) quoted with its bytes escaped.
    const std::string shown = shown_name(name_for_file(
        reinterpret_cast<const uint8_t*>(e.member), std::strlen(e.member), p.list_names));
    const auto length = static_cast<long long>(e.number);
    const char* how = pack_how_text(e.how);
    // With a word the line reads "A.TXT 120 kept"; a null word leaves just "A.TXT 120", with no
    // trailing space.
    if (how == nullptr) {
        (void)std::printf("%s %lld\n", shown.c_str(), length);
    } else {
        (void)std::printf("%s %lld %s\n", shown.c_str(), length, how);
    }
}

bool listing_reached(void* /*printer*/) {
    return standard_output_reached();
}

}  // namespace

void pack_print_event(void* printer, const PackEvent& e) {
    const auto& p = *static_cast<const PackPrinter*>(printer);
    if (e.kind == PackEventKind::LISTED) {
        print_listed(p, e);
    } else {
        print_message(p, e);
    }
}

void pack_print_to(PackOptions& o, PackPrinter& p) {
    o.notify = pack_print_event;
    o.notify_context = &p;
    o.listing_reached = listing_reached;
    o.program = p.program;
}

void pack_print(const PackPrinter& p, PackEventKind kind, const char* what) {
    PackEvent e;
    e.kind = kind;
    e.path = what;
    print_message(p, e);
}

void pack_print_usage_error(const PackPrinter& p, PackEventKind kind, const char* what) {
    pack_print(p, kind, what);
    (void)std::fprintf(stderr, "%s\n", pack_usage_hint(p.program).c_str());
}

Status pack_finish_output(const PackPrinter& p, Status s) {
    // The flush is tested first, so it happens even when the run has already failed. LOST_OUTPUT
    // needs no path, as the table gives it a subject.
    if (!standard_output_reached() && s == STATUS_OK) {
        pack_print(p, PackEventKind::LOST_OUTPUT, nullptr);
        return STATUS_WRITE_FAILED;
    }
    return s;
}
