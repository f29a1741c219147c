# The driving scene spawns the first jeep from a template whose body weighs nothing.
set(ARGS --scene landscape --seconds 1)
set(RC 2)
set(MESSAGE "field 'mass': 0 is outside the field's range 0.01 .. 1000000")
set(MESSAGE_LINE_PATTERN "carJeep1Prefab.json")
