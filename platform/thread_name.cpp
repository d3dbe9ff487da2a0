/*
 * Names the calling thread through pthreads and ignores the returned error code.
 */
#include "platform/thread_name.h"

#include <pthread.h>

void setCurrentThreadName(const char* name) {
    pthread_setname_np(pthread_self(), name);
}
