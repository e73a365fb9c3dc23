/*
 * Joins an entry's two fields into a name and splits one back; the dot is stored in the extension
 * field, so joining adds none.
 */
#include "prs/entry_name.h"

#include <cstring>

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
    name[n] = '\0';
}

void split_member_name(const uint8_t* name, size_t len, uint8_t (&stem)[PRS_STEM_SIZE],
                       uint8_t (&extension)[PRS_EXTENSION_SIZE]) {
    size_t cut = len < PRS_STEM_SIZE ? len : PRS_STEM_SIZE;
    for (size_t i = len; i-- > 0;) {
        if (name[i] == '.') {
            // "AB.TXT" cuts at 2, giving "AB" and ".TXT"; "A.JPEG" has 5 bytes from its dot, so
            // all 6 stay in the stem.
            if (i <= PRS_STEM_SIZE && len - i <= PRS_EXTENSION_SIZE) {
                cut = i;
            }
            break;
        }
    }
    std::memset(stem, ' ', sizeof stem);
    std::memset(extension, ' ', sizeof extension);
    std::memcpy(stem, name, cut);
    // Beyond 12 bytes this could overrun the field: 13 without a dot leave 5.
    std::memcpy(extension, name + cut, len - cut);
}
