/*
 * Supplies the out-of-line destructor of the creators' base; nothing is released here.
 */
#include "eventsourcecreator.h"

EventSourceCreatorBase::~EventSourceCreatorBase() {}
