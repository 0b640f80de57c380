// Thread-local storage slots: one index per process, one value per thread.
// A slot freed and allocated again reads NULL in every thread.
#pragma once

#include "platform/win_types.h"

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;

// TLS_OUT_OF_INDEXES with ERROR_NO_MORE_ITEMS when every slot is taken.
DWORD TlsAlloc();
// The calling thread's value (NULL when never set) with the last error 0;
// NULL with ERROR_INVALID_PARAMETER for an index not allocated.
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
BOOL TlsFree(DWORD index);
