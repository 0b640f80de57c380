// The agent's trace levels and the source names its traces carry.
#pragma once

namespace wardex {

inline constexpr int kAgentTraceLevel = 128;
inline constexpr int kAgentDumpLevel = 1;
inline constexpr char kAgentTraceSource[] = "AgentMan";
inline constexpr char kMailslotTraceSource[] = "MailslotConnect";
inline constexpr char kStartupTraceSource[] = "WARDEX";

}  // namespace wardex
