/* The largest MovariAuthTimeTolerance the configuration accepts. A refused sign-on token
 * costs 2t + 1 digests, and anyone who reaches the location can send one: an hour keeps
 * that at 7,201 digests. */
#ifndef MOVARI_TIME_TOLERANCE_H
#define MOVARI_TIME_TOLERANCE_H

#define MOVARI_TIME_TOLERANCE_LIMIT 3600

#endif
