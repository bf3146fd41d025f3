/*
 * Maps one flag to FFmpeg's log level: informational messages or silence.
 */
#include "tool_logging.h"

extern "C" {
#include <libavutil/log.h>
}

void tool_set_verbose(bool verbose) {
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
}
