// A growable run of bytes in memory from libxml2's allocator, so that
// running out of it ends the run as it does everywhere else.
#pragma once

#include <cstddef>
#include <cstring>

#include "checked_allocator.h"
#include "xml_handles.h"

struct byte_buffer {
    XmlBytes bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

inline void reserve_bytes(byte_buffer &buffer, std::size_t capacity) {
    void *grown = xmlRealloc(buffer.bytes.get(), capacity);
    if (!grown) {
        die_out_of_memory();
    }
    [[maybe_unused]] unsigned char *moved = buffer.bytes.release();
    buffer.bytes.reset(static_cast<unsigned char *>(grown));
    buffer.capacity = capacity;
}

// Room for length more bytes at the end, doubling the room when it runs
// out; an empty buffer first gets first_room, or what the bytes need. The
// one way every buffer of the program grows.
inline unsigned char *room_for(byte_buffer &buffer, std::size_t length, std::size_t first_room) {
    if (buffer.size + length > buffer.capacity) {
        std::size_t capacity = buffer.capacity ? buffer.capacity * 2 : first_room;
        while (capacity < buffer.size + length) {
            capacity *= 2;
        }
        reserve_bytes(buffer, capacity);
    }
    return buffer.bytes.get() + buffer.size;
}

inline void append_bytes(byte_buffer &buffer, const void *bytes, std::size_t length,
                         std::size_t first_room) {
    if (length == 0) {
        return; // the buffer may have no bytes yet, and memcpy takes no null
    }
    std::memcpy(room_for(buffer, length, first_room), bytes, length);
    buffer.size += length;
}
