# Checks, for a 32-bit target, that the shipped binaries call the C
# library's 64-bit file offset functions (open64, fstat64, lseek64...) and,
# with TIME64, its 64-bit time_t ones (__clock_gettime64,
# __fstat64_time64...): a single call of a 32-bit one refuses files of 2 GiB
# and more or ends time in 2038, and shows that the object was compiled
# without the flags.
#   -DNM=<nm> -DTIME64=ON|OFF -DBINARIES=<file>,<file>,...
# Archives are read with nm, the rest with nm -D.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/nm_symbols.cmake)

# Functions whose plain name takes or gives a 32-bit off_t (or a struct
# stat, dirent, statfs or rlimit holding one) where off_t is 32-bit.
set(offset_functions
  __fxstat __fxstatat __lxstat __xstat aio_cancel aio_error aio_fsync aio_read aio_return
  aio_suspend aio_write alphasort creat fallocate fcntl fgetpos fopen freopen fseeko fsetpos
  fstat fstatat fstatfs fstatvfs ftello ftruncate fts_children fts_close fts_open fts_read fts_set
  ftw getdirentries getrlimit glob globfree lio_listio lockf lseek lstat mkostemp mkostemps mkstemp
  mkstemps mmap nftw open openat posix_fadvise posix_fallocate pread preadv preadv2 prlimit pwrite
  pwritev pwritev2 readdir readdir_r scandir scandirat sendfile setrlimit stat statfs statvfs
  tmpfile truncate versionsort)
# Functions that take or give a 32-bit time_t (or a struct holding one)
# where the C library also has a 64-bit time_t variant. The 64-bit offset
# names among them (fstat64...) still hold a 32-bit time_t.
set(time_functions
  adjtime adjtimex aio_suspend clock_adjtime clock_getres clock_gettime clock_nanosleep
  clock_settime cnd_timedwait ctime ctime_r difftime epoll_pwait2 fcntl64 fstat64 fstatat64
  fts64_children fts64_close fts64_open fts64_read fts64_set ftw64 futimens futimes futimesat
  getitimer getrusage getsockopt gettimeofday glob64 globfree64 gmtime gmtime_r ioctl localtime
  localtime_r lstat64 lutimes mktime mq_timedreceive mq_timedsend msgctl mtx_timedlock nanosleep
  nftw64 ntp_adjtime ntp_gettime ntp_gettimex ppoll prctl pselect pthread_clockjoin_np
  pthread_cond_clockwait pthread_cond_timedwait pthread_mutex_clocklock pthread_mutex_timedlock
  pthread_rwlock_clockrdlock pthread_rwlock_clockwrlock pthread_rwlock_timedrdlock
  pthread_rwlock_timedwrlock pthread_timedjoin_np recvmmsg recvmsg sched_rr_get_interval select
  sem_clockwait sem_timedwait semctl semtimedop sendmmsg sendmsg setitimer setsockopt settimeofday
  shmctl sigtimedwait stat64 thrd_sleep time timegm timer_gettime timer_settime timerfd_gettime
  timerfd_settime timespec_get timespec_getres utime utimensat utimes wait3 wait4)

set(forbidden ${offset_functions})
if(TIME64)
  list(APPEND forbidden ${time_functions})
endif()

string(REPLACE "," ";" binaries "${BINARIES}")
if(NOT binaries)
  message(FATAL_ERROR "no BINARIES given")
endif()
set(failures "")
foreach(binary ${binaries})
  if(binary MATCHES "\\.a$")
    set(dynamic "")
  else()
    set(dynamic -D)
  endif()
  nm_symbols(calls ${NM} ${binary} "[Uw]" ${dynamic} --undefined-only)
  list(REMOVE_DUPLICATES calls)
  set(found "")
  foreach(name ${calls})
    if(name IN_LIST forbidden)
      list(APPEND found ${name})
    endif()
  endforeach()
  get_filename_component(shown ${binary} NAME)
  if(found)
    list(SORT found)
    list(JOIN found " " found)
    string(APPEND failures "\n  ${shown}: ${found}")
  else()
    list(LENGTH calls count)
    message(STATUS "${shown}: no 32-bit call among its ${count} imports")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "32-bit file offset or time_t functions called (built without "
                      "_FILE_OFFSET_BITS=64 or _TIME_BITS=64?):${failures}")
endif()
