// Internal to the mailslots: the reader's handle (a bound datagram socket)
// and a writer's handle (a datagram socket that sends to one address).
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mailslots/remote_sockets.h"
#include "platform/stream_object.h"

namespace platform::mailslots {

class MailslotReader : public StreamObject {
 public:
  MailslotReader(int fd, DWORD max_message_size, DWORD read_timeout);
  ~MailslotReader() override;
  const char* kind_name() const override { return "mailslot"; }
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }
  // Read, and where the message came from: the dotted address of the machine
  // that sent a datagram over UDP, empty for a message of this machine.
  BOOL ReadMessage(void* buffer, DWORD size, DWORD* done, std::string* sender);

  DWORD max_message_size() const { return max_message_size_; }
  DWORD read_timeout() const;
  void set_read_timeout(DWORD timeout);
  // The size of the next message (MAILSLOT_NO_MESSAGE for none) and how many
  // wait; another user's datagrams in front are dropped, as a read drops them.
  void Peek(DWORD& next_size, DWORD& count) const;
  // Messages of other machines arrive on this UDP socket, behind a header naming the mailslot; it closes with the reader.
  void AttachRemote(int udp_fd, std::vector<std::uint8_t> header);

 private:
  // Each datagram is received whole, in one call, into the reader's own
  // buffer; a message the caller's buffer cannot hold stays there for the
  // next read.
  // Takes the next message (the one held back first); false with errno EAGAIN when there is none. With take_lock_.
  bool TakeNext(void* buffer, DWORD size, DWORD* done, std::string* sender, DWORD& error);
  // Receives one datagram of the socket into the held message; false with errno EAGAIN when there is none.
  // A local datagram counts only when its sender runs as this process's
  // user (the credentials the kernel attaches); another user's is dropped.
  bool ReceiveLocal();
  bool ReceiveRemote();
  int fd_;
  int udp_fd_ = -1;
  std::vector<std::uint8_t> remote_header_;
  DWORD max_message_size_;
  mutable std::mutex lock_;
  DWORD read_timeout_;
  mutable std::mutex take_lock_;
  std::vector<std::uint8_t> received_;  // room for the largest datagram, header included
  std::size_t held_offset_ = 0;         // the held message within received_
  std::size_t held_size_ = 0;
  std::string held_sender_;             // the held message's sending address; empty for a local one
  bool holding_ = false;
  std::atomic<bool> remote_first_{false};         // the socket that gave the last message is asked first
  std::atomic<bool> message_was_waiting_{false};  // the last read found its message without waiting
};

// Sends each WriteFile as one datagram to its address.
class MailslotWriter : public StreamObject {
 public:
  // header goes in front of every message (the remote header naming the mailslot);
  // length 0: the socket is connected to its address.
  MailslotWriter(int fd, const sockaddr_storage& address, socklen_t length, DWORD unreachable_error,
                 std::vector<std::uint8_t> header = {})
      : fd_(fd), address_(address), length_(length), unreachable_error_(unreachable_error), header_(std::move(header)) {}
  // A remote writer on a kept socket, connected to its address, which stays
  // open for the next writer when this one closes.
  MailslotWriter(std::shared_ptr<KeptSocket> kept, std::vector<std::uint8_t> header)
      : fd_(kept->fd()), address_{}, length_(0), unreachable_error_(0), header_(std::move(header)), kept_(std::move(kept)) {}
  ~MailslotWriter() override;
  const char* kind_name() const override { return "mailslot writer"; }
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  DWORD FileType() const override { return FILE_TYPE_UNKNOWN; }

 private:
  int fd_;
  sockaddr_storage address_;
  socklen_t length_;
  DWORD unreachable_error_;  // a local reader that went away; 0: a remote write with no reader succeeds
  std::vector<std::uint8_t> header_;
  std::shared_ptr<KeptSocket> kept_;  // null: fd_ is this writer's own
};

}  // namespace platform::mailslots
