// replaced by the configuration records
