// Commands that make the machine an IPX host: its node on a segment (the
// ready file of the segment's hub), shared by all its processes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/machine_settings.h"
#include "platform/winsock/hub_link.h"
#include "platform/winsock/ipx_frame.h"
#include "tools/machine/command.h"

// Keeps the machine's IPX station as two settings, "segment" and "node", in the "ipx" section.
// Attaching checks both words before it writes them, detaching blanks them, and the printing
// command takes either one being empty as no station.
MACHINE_COMMAND("ipx-attach", machine_tool::kMakesMachine, "make the machine an IPX host: the hub's ready file and the node (12 hex digits)") {
  if (args.size() != 2) return machine_tool::Fail("usage: machine ipx-attach SEGMENT NODE");
  auto node = platform::ipx::ParseNode(args[1]);
  if (!node || *node == platform::ipx::Node{} || platform::ipx::IsBroadcast(*node)) {
    return machine_tool::Fail("invalid node '%s': expected 12 hexadecimal digits, not all 0 or all F", args[1].c_str());
  }
  std::error_code error;
  // Stored as an absolute path, so that it does not depend on the folder a later process runs in:
  // "seg.ready" given in /tmp/a becomes /tmp/a/seg.ready.
  const auto segment = std::filesystem::absolute(args[0], error);
  // The ready file must already hold its port line when the machine is attached.
  if (error || !platform::ipx::ReadHubPort(segment)) {
    return machine_tool::Fail("'%s' is not a hub's ready file (no \"port N\" line)", args[0].c_str());
  }
  if (!platform::WriteMachineSetting("ipx", "segment", segment.string()) ||
      !platform::WriteMachineSetting("ipx", "node", platform::ipx::NodeText(*node))) {
    return machine_tool::Fail("cannot write the machine settings");
  }
  return 0;
}

MACHINE_COMMAND("ipx-detach", machine_tool::kNeedsMachine, "take the machine off its IPX segment") {
  if (!args.empty()) return machine_tool::Fail("usage: machine ipx-detach");
  if (!platform::WriteMachineSetting("ipx", "segment", "") || !platform::WriteMachineSetting("ipx", "node", "")) {
    return machine_tool::Fail("cannot write the machine settings");
  }
  return 0;
}

MACHINE_COMMAND("ipx", machine_tool::kNeedsMachine, "print the machine's IPX node and segment") {
  if (!args.empty()) return machine_tool::Fail("usage: machine ipx");
  const std::string node = platform::ReadMachineSetting("ipx", "node", "");
  const std::string segment = platform::ReadMachineSetting("ipx", "segment", "");
  if (node.empty() || segment.empty()) {
    std::printf("no IPX station\n");
    return 0;
  }
  // The port is not stored but read from the ready file each time. Without a readable port the
  // command still prints node and segment and returns 0.
  auto port = platform::ipx::ReadHubPort(segment);
  std::printf("node       %s\nsegment    %s\nhub        %s\n", node.c_str(), segment.c_str(),
              port ? ("127.0.0.1:" + std::to_string(*port)).c_str() : "(no ready file)");
  return 0;
}
