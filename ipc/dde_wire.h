#pragma once
// The bytes of the local publishing service's socket: length-prefixed frames, each a type
// byte and a body of little-endian numbers, length-prefixed names and a data tail. Both
// sides use it; docs/dde-protocol.md describes the same bytes for other languages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A frame's length counts its type byte and its body; longer frames end the connection.
constexpr std::size_t DDE_MAX_FRAME_LENGTH = 65536;
constexpr std::size_t DDE_MAX_NAME_LENGTH = 255;

// Client to server.
constexpr std::uint8_t DDE_FRAME_CONNECT = 0x01;      // name service, name topic
constexpr std::uint8_t DDE_FRAME_WILDCONNECT = 0x02;  // name service, name topic, u16 format
constexpr std::uint8_t DDE_FRAME_REQUEST = 0x03;      // name item, u16 format
constexpr std::uint8_t DDE_FRAME_ADVSTART = 0x04;     // name item, u16 format
constexpr std::uint8_t DDE_FRAME_ADVSTOP = 0x05;      // name item, u16 format
constexpr std::uint8_t DDE_FRAME_POKE = 0x06;         // name item, u16 format, data
constexpr std::uint8_t DDE_FRAME_EXECUTE = 0x07;      // data
// Server to client.
constexpr std::uint8_t DDE_FRAME_CONNECT_REPLY = 0x81;  // u8 DDE_CONNECT_*
constexpr std::uint8_t DDE_FRAME_PAIRS = 0x82;          // u16 count, count x (name service, name topic)
constexpr std::uint8_t DDE_FRAME_DATA = 0x83;           // name item, u16 format, data: a request's answer
constexpr std::uint8_t DDE_FRAME_ACK = 0x84;            // u8 1 done / 0 refused
constexpr std::uint8_t DDE_FRAME_ADVISE = 0x85;         // name item, u16 format, data: an advise link's update

constexpr std::uint8_t DDE_CONNECT_ACCEPTED = 0;
constexpr std::uint8_t DDE_CONNECT_NO_SERVICE = 1;
constexpr std::uint8_t DDE_CONNECT_REFUSED = 2;

// Builds one frame: append the fields, then take frame().
class DdeFrameWriter {
public:
    explicit DdeFrameWriter(std::uint8_t type) : bytes_(4, '\0') { bytes_.push_back(static_cast<char>(type)); }
    DdeFrameWriter& u8(std::uint8_t value);
    DdeFrameWriter& u16(std::uint16_t value);
    // A name: u16 byte count, then the UTF-8 bytes (cut to DDE_MAX_NAME_LENGTH).
    DdeFrameWriter& name(std::string_view text);
    // The data tail: every byte up to the frame's end.
    DdeFrameWriter& data(std::string_view bytes);
    // The whole frame with its length in front; empty when it would exceed the limit.
    std::string frame();

private:
    std::string bytes_;
};

// Reads a frame's body field by field. Any field that runs past the end, or a name longer
// than the limit, makes the body malformed; complete() says whether it was read exactly.
class DdeFrameReader {
public:
    explicit DdeFrameReader(std::string_view body) : rest_(body) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::string name();
    std::string data();
    bool complete() const { return ok_ && rest_.empty(); }
    bool ok() const { return ok_; }

private:
    bool take(std::size_t count, std::string_view& out);
    std::string_view rest_;
    bool ok_ = true;
};

struct DdeFrame {
    std::uint8_t type = 0;
    std::string body;
};

// Cuts frames out of a stream of bytes as they arrive.
class DdeFrameBuffer {
public:
    enum Result { NEED_MORE, FRAME, MALFORMED };
    void append(const char* bytes, std::size_t count) { buffer_.append(bytes, count); }
    // The next whole frame; MALFORMED for a length of 0 or above DDE_MAX_FRAME_LENGTH, which
    // leaves nothing to resynchronise on.
    Result next(DdeFrame& frame);
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
};
