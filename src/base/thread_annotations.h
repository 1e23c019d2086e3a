// What guards the shared fields of a concurrent object, in a form that clang checks
// (-Wthread-safety): a Mutex that the analysis knows as a lock, a scoped holder of it, and the
// attributes that name a field's guard or a function's need of it. Under another compiler the
// attributes are nothing and the Mutex is a std::mutex.
#pragma once

#include <mutex>

#if defined(__clang__)
#define VESKAR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VESKAR_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) VESKAR_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY VESKAR_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) VESKAR_THREAD_ATTRIBUTE(guarded_by(x))
#define REQUIRES(...) VESKAR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) VESKAR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VESKAR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define EXCLUDES(...) VESKAR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VESKAR_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace veskar {

// A std::mutex that the analysis knows. BasicLockable, so that std::condition_variable_any
// waits on it.
class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds the Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace veskar
