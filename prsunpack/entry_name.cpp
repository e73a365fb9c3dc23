/*
 * Joins an entry's stem and extension fields, so "AB" and ".C" give "AB.C".
 */
#include "entry_name.h"

namespace {

size_t append_part(const uint8_t* part, int size, char* name, size_t n) {
    for (int i = 0; i < size && part[i] != ' '; ++i) {
        name[n++] = static_cast<char>(part[i]);
    }
    return n;
}

}  // namespace

void build_entry_name(const uint8_t* entry, char (&name)[PRS_NAME_BUFFER]) {
    size_t n = append_part(entry + PRS_STEM_OFFSET, PRS_STEM_SIZE, name, 0);
    n = append_part(entry + PRS_EXTENSION_OFFSET, PRS_EXTENSION_SIZE, name, n);
    // At most 8 + 4 characters come before it, so the terminator fits.
    name[n] = '\0';
}
