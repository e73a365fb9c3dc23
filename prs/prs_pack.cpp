/*
 * Splits a member's name into its entry fields and stores the length, which must fit in 32 signed
 * bits.
 */
#include "prs/prs_pack.h"

#include "prs/entry_name.h"

void prs_new_entry(uint8_t (&entry)[PRS_ENTRY_SIZE], const uint8_t* name, size_t len,
                   int64_t length) {
    uint8_t stem[PRS_STEM_SIZE];
    uint8_t extension[PRS_EXTENSION_SIZE];
    split_member_name(name, len, stem, extension);
    prs_format_entry(entry, stem, extension, static_cast<int32_t>(length));
}
