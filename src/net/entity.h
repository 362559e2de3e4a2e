#pragma once

// Common base of the records the web service's answers fill. Records only store values.
class Entity
{
public:
    Entity() = default;
    Entity(const Entity&) = default;
    Entity& operator=(const Entity&) = default;
    virtual ~Entity();
};
