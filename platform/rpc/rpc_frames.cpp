/*
 * Packs calls into frames and unpacks them, for client and server alike. The parameter table of
 * the interface drives the work: the request encoder and decoder walk the same kinds in the same
 * order, as do the response pair, so the bytes carry no type marks and a change to one side of a
 * pair must be made in the other. A request holds the procedure number and the in values, a
 * response the result and the out values. Decoders refuse bodies that are too short or have bytes
 * left over.
 */
#include "platform/rpc/internal/rpc_frames.h"

#include <cstring>

#include "platform/byte_order.h"

namespace platform::rpc {
namespace {

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  store_le32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void PutBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// Null for a procedure number outside the table, which in DecodeRequest comes from the peer.
const RpcProcedureShape* ShapeOf(const RpcInterfaceSpec& spec, unsigned procedure) {
  if (procedure >= spec.procedure_count) return nullptr;
  return &spec.procedures[procedure];
}

}  // namespace

// The length counts the body without the 5 header bytes: a 4-byte status goes out as 9 bytes with
// the length 4.
bool SendFrame(LocalSocket& socket, FrameKind kind, std::span<const std::uint8_t> body) {
  if (body.size() > kMaxFrameBody) return false;
  std::vector<std::uint8_t> frame;
  frame.reserve(body.size() + 5);
  PutU32(frame, static_cast<std::uint32_t>(body.size()));
  frame.push_back(static_cast<std::uint8_t>(kind));
  frame.insert(frame.end(), body.begin(), body.end());
  return socket.SendAll(frame.data(), frame.size());
}

bool ReceiveFrame(LocalSocket& socket, FrameKind& kind, std::vector<std::uint8_t>& body) {
  std::uint8_t header[5];
  if (!socket.ReceiveAll(header, sizeof header)) return false;
  std::uint32_t size = load_le32(header);
  // Tested before the resize, so a bad header cannot ask for more than kMaxFrameBody bytes. The
  // range 1 to 5 mirrors FrameKind and must grow with it.
  if (size > kMaxFrameBody || header[4] < 1 || header[4] > 5) return false;
  kind = static_cast<FrameKind>(header[4]);
  body.resize(size);
  return size == 0 || socket.ReceiveAll(body.data(), size);
}

// Fixed layout of 20 bytes: the GUID takes 4 + 2 + 2 + 8 = 16, then come the major and minor
// version with 2 each.
std::vector<std::uint8_t> EncodeSyntax(const RPC_SYNTAX_IDENTIFIER& id) {
  std::vector<std::uint8_t> out(20);
  store_le32(out.data(), id.SyntaxGUID.Data1);
  store_le16(out.data() + 4, id.SyntaxGUID.Data2);
  store_le16(out.data() + 6, id.SyntaxGUID.Data3);
  std::memcpy(out.data() + 8, id.SyntaxGUID.Data4, 8);
  store_le16(out.data() + 16, id.SyntaxVersion.MajorVersion);
  store_le16(out.data() + 18, id.SyntaxVersion.MinorVersion);
  return out;
}

// The fields of id are assigned before the length is judged, so they mean something only when the
// answer is true.
bool DecodeSyntax(std::span<const std::uint8_t> body, RPC_SYNTAX_IDENTIFIER& id) {
  ByteReader in(body);
  id.SyntaxGUID.Data1 = in.u32();
  id.SyntaxGUID.Data2 = in.u16();
  id.SyntaxGUID.Data3 = in.u16();
  in.bytes(id.SyntaxGUID.Data4, 8);
  id.SyntaxVersion.MajorVersion = in.u16();
  id.SyntaxVersion.MinorVersion = in.u16();
  return in.ok() && in.remaining() == 0;
}

// The major versions must be equal, and the server's minor version may be newer: a client offering
// 1.2 is accepted by a server of 1.3 but not by one of 1.1.
bool SameInterface(const RPC_SYNTAX_IDENTIFIER& offered, const RPC_SYNTAX_IDENTIFIER& served) {
  const auto& a = offered.SyntaxGUID;
  const auto& b = served.SyntaxGUID;
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && std::memcmp(a.Data4, b.Data4, 8) == 0 &&
         offered.SyntaxVersion.MajorVersion == served.SyntaxVersion.MajorVersion &&
         offered.SyntaxVersion.MinorVersion <= served.SyntaxVersion.MinorVersion;
}

std::vector<std::uint8_t> EncodeStatus(std::uint32_t status) {
  std::vector<std::uint8_t> out;
  PutU32(out, status);
  return out;
}

std::optional<std::uint32_t> DecodeStatus(std::span<const std::uint8_t> body) {
  if (body.size() != 4) return std::nullopt;
  return load_le32(body.data());
}

// args must hold as many entries as the table lists for the procedure. On failure body may be
// partly filled and must not be sent.
RPC_STATUS EncodeRequest(const RpcInterfaceSpec& spec, unsigned procedure, const RpcArgument* args,
                         std::span<const std::uint32_t> context_ids, std::vector<std::uint8_t>& body) {
  const RpcProcedureShape* shape = ShapeOf(spec, procedure);
  if (!shape) return RPC_S_PROCNUM_OUT_OF_RANGE;
  body.clear();
  PutU32(body, procedure);
  std::size_t next_context = 0;
  for (unsigned i = 0; i < shape->count; ++i) {
    const RpcArgument& arg = args[i];
    switch (shape->params[i]) {
      case RpcParam::kContextOut:
        // An out context sends nothing, yet it takes up a place in context_ids.
        ++next_context;
        break;
      case RpcParam::kContextInOut:
        if (next_context >= context_ids.size()) return RPC_X_SS_CONTEXT_MISMATCH;
        PutU32(body, context_ids[next_context++]);
        break;
      case RpcParam::kString: {
        if (!arg.string) return RPC_X_NULL_REF_POINTER;
        // The NUL is counted and sent: "ab" goes out as length 3 and three bytes, which is what
        // DecodeRequest insists on.
        std::size_t length = std::strlen(arg.string) + 1;
        if (length > kMaxFrameBody) return RPC_X_BAD_STUB_DATA;
        PutU32(body, static_cast<std::uint32_t>(length));
        PutBytes(body, arg.string, length);
        break;
      }
      case RpcParam::kLong:
        PutU32(body, static_cast<std::uint32_t>(arg.value));
        break;
      case RpcParam::kLongInOut:
        if (!arg.in_out_value) return RPC_X_NULL_REF_POINTER;
        PutU32(body, static_cast<std::uint32_t>(*arg.in_out_value));
        break;
      case RpcParam::kSizedBytes:
      case RpcParam::kSizedBytesInOut:
        // A null pointer is accepted for an array of size 0.
        if (!arg.bytes && arg.size) return RPC_X_NULL_REF_POINTER;
        if (arg.size > kMaxFrameBody) return RPC_X_BAD_STUB_DATA;
        PutU32(body, arg.size);
        PutBytes(body, arg.bytes, arg.size);
        break;
    }
  }
  // Parameters that fit one by one can still be too large together.
  if (body.size() > kMaxFrameBody) return RPC_X_BAD_STUB_DATA;
  return RPC_S_OK;
}

// Fills request.args with pointers into request's own containers, so the arguments are valid only
// as long as request stays alive and its containers are left alone.
RPC_STATUS DecodeRequest(const RpcInterfaceSpec& spec, std::span<const std::uint8_t> body, DecodedRequest& request) {
  ByteReader in(body);
  request = DecodedRequest{};
  request.procedure = in.u32();
  if (!in.ok()) return RPC_X_BAD_STUB_DATA;
  const RpcProcedureShape* shape = ShapeOf(spec, request.procedure);
  if (!shape) return RPC_S_PROCNUM_OUT_OF_RANGE;
  request.args.resize(shape->count);
  for (unsigned i = 0; i < shape->count; ++i) {
    RpcArgument& arg = request.args[i];
    switch (shape->params[i]) {
      case RpcParam::kContextOut:
      case RpcParam::kContextInOut:
        request.context_ids.push_back(shape->params[i] == RpcParam::kContextInOut ? in.u32() : 0);
        // A deque keeps its elements in place when it grows at the end, so this pointer survives
        // later parameters; in a vector it could dangle.
        arg.context = &request.contexts.emplace_back(nullptr);
        break;
      case RpcParam::kString: {
        std::uint32_t length = in.u32();
        auto text = in.view(length);
        // A string arrives with its NUL and holds no other.
        if (!in.ok() || length == 0 || text.back() != 0 ||
            std::memchr(text.data(), 0, length - 1) != nullptr)
          return RPC_X_BAD_STUB_DATA;
        // The length without the NUL is stored, as std::string adds its own. Short strings may
        // keep their text inside the object, so the deque's fixed element addresses matter here
        // too.
        arg.string = request.strings.emplace_back(reinterpret_cast<const char*>(text.data()), length - 1).c_str();
        break;
      }
      case RpcParam::kLong:
        arg.value = in.i32();
        break;
      case RpcParam::kLongInOut:
        arg.in_out_value = &request.longs.emplace_back(in.i32());
        break;
      case RpcParam::kSizedBytes:
      case RpcParam::kSizedBytesInOut: {
        std::uint32_t size = in.u32();
        auto bytes = in.view(size);
        if (!in.ok()) return RPC_X_BAD_STUB_DATA;
        // A copy that the procedure can write to; for an in-out array EncodeResponse sends these
        // same bytes back.
        auto& buffer = request.buffers.emplace_back(bytes.begin(), bytes.end());
        arg.bytes = buffer.data();
        arg.size = size;
        break;
      }
    }
    if (!in.ok()) return RPC_X_BAD_STUB_DATA;
  }
  // Bytes left over mean that the two sides disagree about the parameters.
  return in.remaining() == 0 ? RPC_S_OK : RPC_X_BAD_STUB_DATA;
}

// The result comes first, then the out values in parameter order. In-only parameters add nothing.
std::vector<std::uint8_t> EncodeResponse(const RpcInterfaceSpec& spec, const DecodedRequest& request,
                                         std::int32_t result, std::span<const std::uint32_t> context_ids) {
  std::vector<std::uint8_t> body;
  PutU32(body, static_cast<std::uint32_t>(result));
  const RpcProcedureShape* shape = ShapeOf(spec, request.procedure);
  if (!shape) return body;
  std::size_t next_context = 0;
  for (unsigned i = 0; i < shape->count; ++i) {
    const RpcArgument& arg = request.args[i];
    switch (shape->params[i]) {
      case RpcParam::kContextOut:
      case RpcParam::kContextInOut:
        // A context without an id is sent as 0, so the client still finds 4 bytes for it.
        PutU32(body, next_context < context_ids.size() ? context_ids[next_context] : 0);
        ++next_context;
        break;
      case RpcParam::kLongInOut:
        PutU32(body, static_cast<std::uint32_t>(*arg.in_out_value));
        break;
      case RpcParam::kSizedBytesInOut:
        // Sent without a length, because the client knows the size from its own argument.
        PutBytes(body, arg.bytes, arg.size);
        break;
      default:
        break;
    }
  }
  return body;
}

// For a procedure with one kLongInOut the body must be 8 bytes: 4 for the result and 4 for the
// value. On failure result is left alone and out_ids is empty.
RPC_STATUS DecodeResponse(const RpcInterfaceSpec& spec, unsigned procedure, std::span<const std::uint8_t> body,
                          RpcArgument* args, std::int32_t& result, std::vector<std::uint32_t>& out_ids) {
  const RpcProcedureShape* shape = ShapeOf(spec, procedure);
  if (!shape) return RPC_S_PROCNUM_OUT_OF_RANGE;
  ByteReader in(body);
  std::int32_t value = in.i32();
  out_ids.clear();
  // Checked whole before anything reaches the caller's arguments.
  for (unsigned pass = 0; pass < 2; ++pass) {
    // Both passes start just behind the 4-byte result, which was read above.
    in.seek(4);
    for (unsigned i = 0; i < shape->count; ++i) {
      RpcArgument& arg = args[i];
      switch (shape->params[i]) {
        case RpcParam::kContextOut:
        case RpcParam::kContextInOut: {
          std::uint32_t id = in.u32();
          // Ids of out and in-out contexts are collected alike; RpcClientCall decides what to do
          // with them.
          if (pass == 1) out_ids.push_back(id);
          break;
        }
        case RpcParam::kLongInOut: {
          std::int32_t v = in.i32();
          if (pass == 1 && arg.in_out_value) *arg.in_out_value = v;
          break;
        }
        case RpcParam::kSizedBytesInOut: {
          // The size is the one the caller passed in, so the copy below cannot exceed what the
          // caller declared.
          auto bytes = in.view(arg.size);
          if (pass == 1 && arg.size) std::memcpy(arg.bytes, bytes.data(), arg.size);
          break;
        }
        default:
          break;
      }
    }
    if (!in.ok() || in.remaining() != 0) return RPC_X_BAD_STUB_DATA;
  }
  result = value;
  return RPC_S_OK;
}

}  // namespace platform::rpc
