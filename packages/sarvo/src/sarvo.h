#pragma once

// The whole runtime: tasks, the multi-thread runtime and its blocking pool, the local executor,
// channels, semaphores and mutexes, select, timers and file operations.

#include "sarvo/channel.h"
#include "sarvo/fs.h"
#include "sarvo/join_handle.h"
#include "sarvo/local_executor.h"
#include "sarvo/runtime.h"
#include "sarvo/select.h"
#include "sarvo/semaphore.h"
#include "sarvo/task.h"
#include "sarvo/time.h"
#include "sarvo/waker.h"
