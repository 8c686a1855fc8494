# Converters from art/ to the show's constant arrays, run at build time.
