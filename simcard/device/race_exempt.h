// QUARN_NO_THREAD_SANITIZE exempts one function from ThreadSanitizer: one
// whose plain stores race with readers by design, the readers telling from
// counters what they must not trust (the owner's writes into the published
// stream, device_stream.cpp). Every other access stays checked. Nothing in a
// build without ThreadSanitizer.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QUARN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARN_THREAD_SANITIZER 1
#endif
#endif

#ifdef QUARN_THREAD_SANITIZER
#define QUARN_NO_THREAD_SANITIZE __attribute__((no_sanitize("thread")))
#else
#define QUARN_NO_THREAD_SANITIZE
#endif
