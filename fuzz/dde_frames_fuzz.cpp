// The publishing socket's bytes as a peer might send them: the first byte says how the
// stream is cut into reads, the rest is the stream. Every frame cut out is read field by
// field as its type asks; a body read exactly must be written back to the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/dde_wire.h"

namespace {
// Reads the body as `type` lays it out and writes the fields again; whether it was exact.
bool read_and_rewrite(const DdeFrame& frame, std::string& rewritten) {
    DdeFrameReader body(frame.body);
    DdeFrameWriter writer(frame.type);
    switch (frame.type) {
    case DDE_FRAME_CONNECT: {
        const std::string service = body.name();
        const std::string topic = body.name();
        writer.name(service).name(topic);
        break;
    }
    case DDE_FRAME_WILDCONNECT: {
        const std::string service = body.name();
        const std::string topic = body.name();
        writer.name(service).name(topic).u16(body.u16());
        break;
    }
    case DDE_FRAME_REQUEST:
    case DDE_FRAME_ADVSTART:
    case DDE_FRAME_ADVSTOP: {
        const std::string item = body.name();
        writer.name(item).u16(body.u16());
        break;
    }
    case DDE_FRAME_POKE:
    case DDE_FRAME_DATA:
    case DDE_FRAME_ADVISE: {
        const std::string item = body.name();
        const std::uint16_t format = body.u16();
        writer.name(item).u16(format).data(body.data());
        break;
    }
    case DDE_FRAME_EXECUTE: writer.data(body.data()); break;
    case DDE_FRAME_CONNECT_REPLY:
    case DDE_FRAME_ACK: writer.u8(body.u8()); break;
    case DDE_FRAME_PAIRS: {
        const std::uint16_t count = body.u16();
        writer.u16(count);
        for (std::uint16_t i = 0; i < count && body.ok(); ++i) {
            const std::string service = body.name();
            const std::string topic = body.name();
            writer.name(service).name(topic);
        }
        break;
    }
    default: return false;
    }
    if (!body.complete()) return false;
    rewritten = writer.frame();
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t read_size = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    DdeFrameBuffer buffer;
    std::size_t fed = 0, taken = 0;
    while (fed < stream.size()) {
        const std::size_t count = std::min(read_size, stream.size() - fed);
        buffer.append(stream.data() + fed, count);
        fed += count;
        for (;;) {
            DdeFrame frame;
            const DdeFrameBuffer::Result result = buffer.next(frame);
            if (result == DdeFrameBuffer::NEED_MORE) break;
            if (result == DdeFrameBuffer::MALFORMED) return 0;  // the connection ends here
            // The frame is the next bytes of the stream, its length counting type and body.
            const std::size_t length = 1 + frame.body.size();
            FUZZ_CHECK(length <= DDE_MAX_FRAME_LENGTH && taken + 4 + length <= fed);
            const std::string_view original = stream.substr(taken, 4 + length);
            FUZZ_CHECK(static_cast<std::uint8_t>(original[4]) == frame.type && original.substr(5) == frame.body);
            taken += 4 + length;
            std::string rewritten;
            if (read_and_rewrite(frame, rewritten)) FUZZ_CHECK(rewritten == original);
        }
        FUZZ_CHECK(buffer.buffered() == fed - taken);
    }
    return 0;
}
