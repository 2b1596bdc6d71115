// fsync and fdatasync that return at once without flushing anything. bench/batch.sh loads this
// into pitool with LD_PRELOAD, and only to measure: the difference from a normal run is what
// flushing every output to disk costs. Nothing installed or tested ever loads it.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
