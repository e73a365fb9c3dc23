#include "member_name.h"

#include <cstring>

bool member_name_allowed(const char* name) {
    return member_name_allowed(reinterpret_cast<const uint8_t*>(name),
                               strnlen(name, MEMBER_NAME_MAX + 1));
}

bool member_name_allowed(const uint8_t* name, size_t len) {
    return len <= MEMBER_NAME_MAX && name_component_allowed(name, len);
}

bool name_component_allowed(const uint8_t* name, size_t len) {
    if (len == 0) {
        return false;
    }
    if ((len == 1 && name[0] == '.') || (len == 2 && name[0] == '.' && name[1] == '.')) {
        return false;
    }
    for (size_t i = 0; i < len; ++i) {
        if (name[i] == '/' || name[i] == ':') {
            return false;
        }
    }
    for (size_t i = 0; i < len; ++i) {
        if (is_sjis_lead_byte(name[i])) {
            ++i;  // the second byte belongs to the character
        } else if (name[i] == '\\') {
            return false;
        }
    }
    return true;
}
