/*
 * Encodes and decodes the socket's frames. DdeFrameWriter appends fields after four placeholder
 * bytes and fills in the length last. DdeFrameReader reads fields in order and latches failure.
 * DdeFrameBuffer accumulates socket reads and cuts out whole frames, keeping a read offset.
 */
#include "ipc/dde_wire.h"

DdeFrameWriter& DdeFrameWriter::u8(std::uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
}

DdeFrameWriter& DdeFrameWriter::u16(std::uint16_t value) {
    bytes_.push_back(static_cast<char>(value & 0xFF));
    // Little-endian: 0x1234 becomes 0x34 then 0x12.
    bytes_.push_back(static_cast<char>(value >> 8));
    return *this;
}

DdeFrameWriter& DdeFrameWriter::name(std::string_view text) {
    // The reader refuses names over the limit, so the writer cuts them to fit.
    if (text.size() > DDE_MAX_NAME_LENGTH) text = text.substr(0, DDE_MAX_NAME_LENGTH);
    u16(static_cast<std::uint16_t>(text.size()));
    bytes_.append(text);
    return *this;
}

DdeFrameWriter& DdeFrameWriter::data(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
}

std::string DdeFrameWriter::frame() {
    // The length counts the type byte and the body but not the prefix. For example, an ACK has
    // length 2, so it starts with 02 00 00 00.
    const std::size_t length = bytes_.size() - 4;
    if (length > DDE_MAX_FRAME_LENGTH) return {};
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    // The bytes are moved out, so the writer is spent afterwards.
    return std::move(bytes_);
}

bool DdeFrameReader::take(std::size_t count, std::string_view& out) {
    // Once a read fails, ok_ stays false, and every later field reads as 0 or empty.
    if (!ok_ || rest_.size() < count) {
        ok_ = false;
        return false;
    }
    out = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return true;
}

std::uint8_t DdeFrameReader::u8() {
    std::string_view b;
    return take(1, b) ? static_cast<std::uint8_t>(b[0]) : 0;
}

std::uint16_t DdeFrameReader::u16() {
    std::string_view b;
    if (!take(2, b)) return 0;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) | static_cast<std::uint8_t>(b[1]) << 8);
}

std::string DdeFrameReader::name() {
    const std::uint16_t length = u16();
    // An overlong name clears ok_, so the take below fails as well.
    if (length > DDE_MAX_NAME_LENGTH) ok_ = false;
    std::string_view b;
    return take(length, b) ? std::string(b) : std::string();
}

std::string DdeFrameReader::data() {
    std::string_view b;
    // data consumes everything that remains, so it must be the last field read.
    take(rest_.size(), b);
    return std::string(b);
}

DdeFrameBuffer::Result DdeFrameBuffer::next(DdeFrame& frame) {
    const std::size_t available = buffer_.size() - start_;
    if (available < 4) return NEED_MORE;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(buffer_[start_ + i])) << (8 * i);
    // A length of zero has no type byte.
    if (length == 0 || length > DDE_MAX_FRAME_LENGTH) return MALFORMED;
    if (available < 4 + std::size_t{length}) return NEED_MORE;
    frame.type = static_cast<std::uint8_t>(buffer_[start_ + 4]);
    // The body is the length - 1 bytes after the type byte.
    frame.body.assign(buffer_, start_ + 5, length - 1);
    start_ += 4 + length;
    // Drop what has been read once it is most of the buffer, so it never grows past a frame
    // and a read's worth of bytes.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 65536) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return FRAME;
}
