// replaced by the virtual tester
