/*
 * Translates header and entry bytes to numbers and back. The formatting functions clear the whole
 * buffer first, so bytes that no field covers come out as zero. Callers must pass entry pointers
 * with a full entry behind them, as no size is checked there.
 */
#include "prs_layout.h"

#include <cstring>

#include "byte_order.h"
#include "entry_name.h"

bool prs_parse_header(const uint8_t* raw, size_t got, uint32_t& count, uint32_t& data_offset) {
    // The size test comes first, so the fields are not taken from bytes that were never read. On
    // failure count and data_offset keep the caller's values.
    if (got < static_cast<size_t>(PRS_HEADER_MIN) ||
        std::memcmp(raw, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG) != 0) {
        return false;
    }
    count = load_le16(raw + PRS_COUNT_OFFSET);
    data_offset = load_le16(raw + PRS_DATA_OFFSET_OFFSET);
    return true;
}

void prs_format_header(uint8_t (&raw)[PRS_HEADER_SIZE], size_t count) {
    std::memset(raw, 0, sizeof raw);
    std::memcpy(raw, PRS_ARCHIVE_TAG, sizeof PRS_ARCHIVE_TAG);
    store_le16(raw + PRS_COUNT_OFFSET, static_cast<uint16_t>(count));
    // Three entries give 16 + 32 * 3 = 112. The count must not pass PRS_MAX_MEMBERS: 2,047 gives
    // 65,520, but 2,048 gives 65,552, which 16 bits cannot hold.
    store_le16(raw + PRS_DATA_OFFSET_OFFSET,
               static_cast<uint16_t>(PRS_HEADER_SIZE + PRS_ENTRY_SIZE * count));
}

bool prs_entry_is_member(const uint8_t* entry) {
    return std::memcmp(entry, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG) == 0;
}

int32_t prs_entry_length(const uint8_t* entry) {
    return load_le32(entry + PRS_LENGTH_OFFSET);
}

void prs_store_entry_length(uint8_t* entry, int32_t length) {
    store_le32(entry + PRS_LENGTH_OFFSET, length);
}

void prs_format_entry(uint8_t (&raw)[PRS_ENTRY_SIZE], const uint8_t* name, size_t len,
                      int32_t length) {
    std::memset(raw, 0, sizeof raw);
    std::memcpy(raw, PRS_MEMBER_TAG, sizeof PRS_MEMBER_TAG);
    uint8_t stem[PRS_STEM_SIZE];
    uint8_t extension[PRS_EXTENSION_SIZE];
    split_member_name(name, len, stem, extension);
    std::memcpy(raw + PRS_STEM_OFFSET, stem, sizeof stem);
    std::memcpy(raw + PRS_EXTENSION_OFFSET, extension, sizeof extension);
    prs_store_entry_length(raw, length);
}
