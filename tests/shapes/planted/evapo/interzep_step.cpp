// Interception's files hold method enums: reported.
double Intercept(int interceptionMethod, double rain)
{
    return interceptionMethod != 2 ? rain : 0.0;
}
