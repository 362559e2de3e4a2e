#include "entity.h"

// Out of line so that the vtable lives in one object file.
Entity::~Entity() = default;
