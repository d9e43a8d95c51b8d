// The trace service library: a syslog client over a Unix datagram socket.
// Each call returns -1 on failure and another value on success.
#ifndef VT_TRACESVC_VTTRCSVC_H
#define VT_TRACESVC_VTTRCSVC_H

// Size of the handle area the caller provides. It stays valid when copied
// as a plain block; all-zero bytes mean "not open".
#define VTTRC_HANDLE_SIZE 96

extern "C" {
int VtTrcOpen(void* handle96, int zero, const char* serviceName);
int VtTrcWrite(void* handle96, int zero, unsigned level, const char* sourceFile,
               unsigned line, int two, unsigned length, int channelCode,
               int reserved, const char* message);
int VtTrcClose(void* handle96, int zero);

// The service's own level threshold of the open handle: a record whose
// level is above it is accepted by VtTrcWrite (success) but not sent, so
// a caller may ask first and leave such a record unformatted. Stores the
// threshold in *threshold and returns 0; returns -1, leaving *threshold
// alone, when handle96 is null or not open (VtTrcWrite then sends nothing
// either) or threshold is null. Makes no system call.
int VtTrcGetThreshold(const void* handle96, int zero, unsigned* threshold);
}

#endif
