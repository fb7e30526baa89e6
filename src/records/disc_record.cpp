#include "records/disc_record.h"
